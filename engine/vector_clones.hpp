// Per-band kernels are also built for AVX2 and chosen when the library is
// loaded. With no contraction into fused multiply-adds both builds give the
// same values. ThreadSanitizer cannot run the load-time chooser, so its
// builds keep the baseline only.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRINDLEWICK_NO_VECTOR_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define BRINDLEWICK_NO_VECTOR_CLONES 1
#endif

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(BRINDLEWICK_NO_VECTOR_CLONES)
#define BRINDLEWICK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// Hand-written AVX2 versions beside the baseline ones are chosen the same way.
#define BRINDLEWICK_HAVE_AVX2_VERSIONS 1
#else
#define BRINDLEWICK_VECTOR_CLONES
#endif
