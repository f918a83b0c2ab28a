#include <cstdlib>

// Loaded with dlopen(), so its thread-local lives in a dynamic TLS block.
namespace {
thread_local void *held = nullptr;
}

extern "C" __attribute__((visibility("default"))) void quorvinaHoldInDynamicTls()
{
    std::free(held);
    held = std::malloc(1234);
}
