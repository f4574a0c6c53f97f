# The A64 forms the decoder's tests decode, one a line (see assemble_forms.cmake).
.arch armv8.3-a

# Words, unsigned and unscaled immediate offsets
ldr w0, [x1]
ldr w3, [x2, #4]
ldr w30, [sp, #16380]
ldur w4, [x5, #-4]
ldur w6, [sp, #-256]
ldur w7, [x8, #255]
str w1, [x2]
str w12, [x0, #0x28]
str w0, [sp, #8]
str wzr, [x19, #0x1c]
stur w29, [x30, #-8]
ldrsw x9, [x10, #8]
ldr wzr, [x0]
# Words, register offset
ldr w0, [x1, x2, lsl #2]
str w3, [x4, x5, lsl #2]
ldr w5, [x6, x7]
ldr w8, [x9, w10, uxtw #2]
ldr w8, [x9, w10, sxtw]
str w11, [x12, w13, sxtw #2]
ldr w14, [x15, x16, sxtx #2]
ldr w17, [sp, x18]
str wzr, [x0, x1, lsl #2]
ldr w2, [x3, xzr]
# Bytes, halfwords and doublewords, reported by size
ldrb w0, [x1, #3]
strb w2, [x3]
ldrb w4, [x5, x6]
ldrh w4, [x5, #2]
strh wzr, [x6]
sturh w7, [x8, #-2]
ldrsb w7, [x8]
ldrsh x9, [x10, x11, lsl #1]
ldr x0, [x1]
str x2, [x3, #8]
str xzr, [sp]
ldr x4, [x5, w6, uxtw #3]

# Refused
ldr w0, [x1, #4]!
ldr w0, [x1], #4
str x0, [sp, #-16]!
strb w0, [x1], #1
ldtr w0, [x1]
sttr w0, [x1, #4]
ldp w0, w1, [x2]
stp x29, x30, [sp, #-16]!
ldnp x0, x1, [x2]
ldpsw x0, x1, [x2]
ldp q0, q1, [x0]
ldxr w0, [x1]
stxr w2, w0, [x1]
ldar w0, [x1]
stlr w0, [x1]
ldaxr x0, [x1]
cas w0, w1, [x2]
ldadd w0, w1, [x2]
swp w0, w1, [x2]
ldr w0, .+8
ldr s0, [x0]
str q0, [x1, #16]
ld1 {v0.4s}, [x0]
prfm pldl1keep, [x0]
ldraa x0, [x1]
add x0, x1, x2
nop
udf #0
