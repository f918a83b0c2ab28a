# The fuzz targets, each fuzz/fuzz_<name>.cpp with its corpus in fuzz/corpus/<name>: built by
# fuzz/CMakeLists.txt for fuzzing and by tests/fuzz/CMakeLists.txt for replaying the corpus.
set(QUORVINA_FUZZ_TARGETS requests paths writes values query)
