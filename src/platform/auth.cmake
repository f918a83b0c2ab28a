# Accounts and presence: Google sign-in in the browser, the auth client that keeps the session,
# and the presence client. They talk to the server over the document database's connection, so
# the wire types come along; nothing outside these folders includes them.
list(APPEND QUORVINA_CXX
  platform/auth/Registration.h
  platform/auth/Pkce.h platform/auth/Pkce.cpp
  platform/auth/GoogleSignIn.h platform/auth/GoogleSignIn.cpp
  platform/auth/AuthClient.h platform/auth/AuthClient.cpp
  platform/presence/PresenceClient.h platform/presence/PresenceClient.cpp
  platform/presence/PresenceStream.h platform/presence/PresenceStream.cpp)
list(APPEND QUORVINA_LIBS quorvina_proto gRPC::grpc++)
