// Sanitizer settings the tests rely on whoever starts the test program:
// allocations too large to satisfy must fail with null (the allocator's
// contract), not abort the process.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
