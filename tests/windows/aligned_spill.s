# Vector spills as GCC may write them for Win64, assembled without the
# unaligned-move option: what the vector move check must catch.
        .text
        .globl  vorn_aligned_spill_probe
vorn_aligned_spill_probe:
        vmovdqa   %ymm0, 32(%rsp)
        vmovdqa64 %zmm1, 64(%rbp)
        movaps    %xmm6, 16(%rsp)
        ret
