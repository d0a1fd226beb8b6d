// Preloaded into a process, keeps what was freed as it was, so that a test can search for secrets that were not wiped.

extern "C" void free(void* /*block*/) noexcept {}
