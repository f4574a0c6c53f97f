# The x86-64 forms the decoder's tests decode, one a line (see assemble_forms.cmake).

# Words: register or immediate to memory, memory to register
mov (%rbx),%eax
mov %ecx,0x4(%rbx)
movl $0x30,(%rbx)
mov %eax,(%rsp)
mov %edx,-0x8(%rbp)
mov 0x7f(%rsi),%edi
mov -0x80(%rdi),%esi
mov %eax,0x12345678(%rcx)
mov -0x1000(%rdx),%ebx
mov %r8d,(%r9)
mov (%r12),%r15d
mov %r13d,(%r13)
mov %esp,0x10(%r14)
mov (%rax,%rcx,4),%edx
mov %r10d,0x1c(%rbx,%rsi,4)
mov (%r11,%r12,4),%eax
mov %ecx,-0x4(%rsp,%rax,2)
mov (%rax,%r13,8),%r9d
mov %eax,(%rax,%rbx,1)
mov 0x20(,%rcx,4),%eax
movl $0xffffffff,0x8(%r15)
movl $0x1,-0x4(%rbp,%rdx,4)
movl $0x1,(%r13,%rax,1)
ds mov (%rbx),%eax
# Bytes, halfwords and quadwords, reported by size
movb $0x80,(%rbx)
mov %cl,0x4(%rbx)
mov %sil,(%rax)
mov (%r8),%r9b
movw $0x1234,(%rbx)
mov %ax,0x2(%rbx)
mov (%rbx),%r10w
mov %rax,(%rbx)
mov (%rsp),%r11
movq $-0x2,0x8(%rbx)

# Refused
mov 0x10(%rip),%eax
mov %eax,0x10(%rip)
mov %ah,(%rbx)
mov %eax,%ebx
movzbl (%rbx),%eax
movswl (%rbx),%eax
movslq (%rbx),%rax
movsl
rep movsl
stosl
lodsl
orl $0x1,(%rbx)
addl %eax,(%rbx)
cmp (%rbx),%eax
andl $0xf,(%rbx)
testl $0x1,(%rbx)
xchg %eax,(%rbx)
lock incl (%rbx)
lock cmpxchg %ecx,(%rbx)
movabs 0x20200000,%eax
movabs %eax,0x20200000
mov %fs:0x10,%eax
mov %gs:(%rbx),%eax
addr32 mov (%ebx),%eax
movdqu (%rbx),%xmm0
movd %xmm0,(%rbx)
vmovdqu (%rbx),%ymm0
nop
ret
ud2
