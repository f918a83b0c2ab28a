# The stored form of the four document types: strict decode and encode over cloud values.
list(APPEND QUORVINA_CXX
  model/DocumentCoding.h model/DocumentCoding.cpp
  model/StoredDocuments.h
  model/AppUser.h model/AppUser.cpp
  model/Message.h model/Message.cpp
  model/GroupChannel.h model/GroupChannel.cpp
  model/CustomRole.h model/CustomRole.cpp
  model/Trimming.h model/Trimming.cpp)
