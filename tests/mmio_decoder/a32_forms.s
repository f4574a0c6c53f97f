# The A32 forms the decoder's tests decode, one a line (see assemble_forms.cmake).
.syntax unified
.arch armv7-a
.fpu vfpv3
.arm

# Words, immediate offset
ldr r0, [r1]
ldr r3, [r2, #4]
ldr r12, [r14, #-8]
ldr r14, [r13, #4095]
ldr r0, [r1, #-4]
str r1, [r2]
str r12, [r0, #0x28]
str r14, [r12, #-4]
str r0, [r13]
# Words, register offset
ldr r0, [r1, r2, lsl #2]
str r3, [r4, r5, lsl #2]
ldr r5, [r6, r7]
str r8, [r9, -r10]
ldr r11, [r12, -r13, lsl #3]
ldr r0, [r1, r2, lsr #1]
ldr r0, [r1, r2, lsr #32]
ldr r0, [r1, r2, asr #2]
ldr r0, [r1, r2, asr #32]
ldr r0, [r1, r2, ror #8]
ldr r0, [r1, r2, rrx]
# Bytes and halfwords, reported by size
ldrb r0, [r1, #3]
strb r2, [r3]
ldrb r4, [r5, r6, lsl #1]
ldrh r0, [r1, #2]
strh r2, [r3, #-2]
strh r4, [r5, r6]
ldrsb r0, [r1]
ldrsh r7, [r8, r9]

# Refused
ldr r0, [r1, #4]!
ldr r0, [r1], #4
str r0, [r1, r2]!
str r0, [r1], r2
ldrh r0, [r1, #2]!
strh r0, [r1], #2
ldrt r0, [r1]
strbt r0, [r1]
ldm r0, {r1, r2}
stmdb sp!, {r4, lr}
push {r4, lr}
ldrd r0, r1, [r2]
strd r0, r1, [r2, #8]
ldrex r0, [r1]
strex r2, r0, [r1]
ldrexb r0, [r1]
swp r0, r1, [r2]
ldr r0, [pc, #8]
ldr pc, [r0]
str pc, [r0]
vldr s0, [r0]
vstr d0, [r1, #8]
pld [r0]
add r0, r1, r2
mul r0, r1, r2
udf #0

# Conditions
streq r1, [r2]
strne r1, [r2]
strcs r1, [r2]
strcc r1, [r2]
strmi r1, [r2]
strpl r1, [r2]
strvs r1, [r2]
strvc r1, [r2]
strhi r1, [r2]
strls r1, [r2]
strge r1, [r2]
strlt r1, [r2]
strgt r1, [r2]
strle r1, [r2]
stral r1, [r2]
