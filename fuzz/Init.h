#pragma once

// Included once by each fuzz target: proto3 parsing logs every string that is not UTF-8, which
// random input hits all the time.

#include <google/protobuf/stubs/logging.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}
