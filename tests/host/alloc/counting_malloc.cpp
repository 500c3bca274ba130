// Counts heap allocations made on the calling thread while counting is on.
// Replaces malloc and friends for the whole test process (the plug-in module
// links its own C++ runtime, so operator new there ends up in malloc too).
#include "tests/host/alloc/counting_malloc.hpp"

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
thread_local bool t_counting = false;
thread_local size_t t_count = 0;
inline void note() {
    if (t_counting) ++t_count;
}
} // namespace

extern "C" {
void* malloc(size_t n) {
    note();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    note();
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    note();
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p) note();
    __libc_free(p);
}
void* aligned_alloc(size_t a, size_t n) {
    note();
    return __libc_memalign(a, n);
}
void* memalign(size_t a, size_t n) {
    note();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    note();
    *out = __libc_memalign(a, n);
    return *out ? 0 : 12;
}
}

namespace counting_malloc {
Scope::Scope() : before_(t_count) {
    t_counting = true;
}
Scope::~Scope() {
    t_counting = false;
}
size_t Scope::count() const {
    return t_count - before_;
}
} // namespace counting_malloc
