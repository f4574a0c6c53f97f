# The T32 forms the decoder's tests decode, one a line (see assemble_forms.cmake).
.syntax unified
.arch armv7-a
.fpu vfpv3
.thumb

# Words, 16-bit
ldr r0, [r1]
ldr r3, [r2, #124]
str r7, [r6, #4]
ldr r0, [r1, r2]
str r3, [r4, r5]
ldr r2, [sp, #1020]
str r1, [sp, #8]
# Words, 32-bit
ldr.w r8, [r1]
ldr.w r0, [r9, #4095]
str.w r10, [r0, #0x28]
ldr r0, [r1, #-4]
str r12, [r14, #-255]
ldr.w r0, [r1, r2]
ldr.w r3, [r4, r5, lsl #2]
str.w r6, [r7, r8, lsl #3]
str.w r11, [r12, r1, lsl #1]
# Bytes and halfwords, reported by size
ldrb r0, [r1, #31]
strb r2, [r3]
ldrh r4, [r5, #62]
strh r6, [r7, r1]
ldrsb r0, [r1, r2]
ldrsh r3, [r4, r5]
ldrb.w r0, [r8]
strb.w r1, [r2, #4095]
ldrh.w r3, [r4, #-2]
ldrsb.w r5, [r6, #1]
ldrsh.w r7, [r8, r9, lsl #1]

# Refused
ldr r0, [r1, #4]!
ldr r0, [r1], #4
str r0, [r1, #-4]!
strb.w r0, [r1, #1]!
ldrb.w r0, [r1], #1
ldrt r0, [r1]
strbt r0, [r1, #2]
ldm r0, {r1, r2}
stmia r0!, {r1, r2}
ldm.w r0, {r1, r8}
push {r4, lr}
pop {r4, pc}
push.w {r4, r8, lr}
ldrd r0, r1, [r2]
strd r0, r1, [sp, #8]
ldrex r0, [r1]
strexb r2, r0, [r1]
ldr r0, [pc, #8]
ldr.w r0, [pc, #-8]
ldr.w pc, [r0]
pld [r0]
pld [r0, #-4]
vldr s0, [r0]
vstr d0, [r1, #8]
vld1.32 {d0}, [r0]
tbb [r0, r1]
add r0, r1
add.w r0, r1, r2
udf #0

# IT instructions, whose low byte is the ITSTATE they begin a block with
str r1, [r2]
it eq
ite ne
itet cs
ittee mi
iteee gt
