// A tiny shared library that the library loader's tests load by name.
extern "C" __attribute__((visibility("default"))) int vkr_sample_answer() { return 42; }
