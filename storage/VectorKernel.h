// Marks a sound loop to be compiled twice on x86-64, for the baseline
// instruction set and for AVX2, with the copy chosen once at start-up by the
// processor it runs on: twice the floats per instruction where available,
// one build for every machine. AVX2 brings no fused multiply-add, so every
// sum is rounded exactly as in the baseline copy and the results are equal.
//
// Sanitizer builds take the baseline copy only: the start-up choice runs
// before their runtime is ready. Between them, the ordinary and the
// sanitizer builds test both copies.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define VX_VECTOR_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define VX_VECTOR_KERNEL
#endif
