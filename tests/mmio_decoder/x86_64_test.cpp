// SPDX-License-Identifier: GPL-3.0-or-later
// The x86-64 decoder on the assembler's own encodings.
#include <cstring>
#include <initializer_list>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "assembled_forms.h"
#include "mmio_decoder.h"

namespace mmio_test {
#include "x86_64_forms.inc"
}

namespace {

using namespace boardsim::mmio;
using namespace mmio_test;

// The registers by their encoding numbers.
enum : unsigned { rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15 };

using RegisterValues = std::initializer_list<std::pair<unsigned, uint64_t>>;

// Builds a register set from encoding numbers and values. x86_64_register returns a reference to
// the numbered register, so the assignment writes straight into the structure.
X86_64Registers registers_with(RegisterValues values)
{
    // Zeroes everything not named, rip included, so that tests comparing whole structures start
    // from known contents.
    X86_64Registers registers{};
    for (const auto& [number, value] : values) {
        x86_64_register(registers, number) = value;
    }
    return registers;
}

// The length inside access is only the default of 4 from load and store. It must pass through
// with_length before it is compared, since x86-64 instructions vary in length.
struct TakenCase {
    std::string_view form;
    RegisterValues registers;
    MmioAccess access;  // its length as the assembler made it
};

// Works on its own copy, so the table entry stays as written. For "mov %ecx,0x4(%rbx)" the
// assembler makes three bytes, and the length becomes 3.
MmioAccess with_length(MmioAccess access, std::string_view form)
{
    access.length = static_cast<unsigned>(encoding(x86_64_forms, form).size());
    return access;
}

// The bases cover the special encodings: rsp and r12 need a SIB byte, and rbp and r13 need a
// displacement even when it is zero. Addresses are worked out by hand: index 13 scaled by 4 adds
// 0x34, and 0x20 plus 0x1fc0000 times 4, with no base, is 0x7f00020. Stores expect the register
// cut to the access size, while the 32-bit immediate of movq is sign-extended, so -2 becomes
// 0xfffffffffffffffe.
const TakenCase taken_cases[] = {
    {"mov (%rbx),%eax", {{rbx, 0x7f0020200034}}, load(4, 0x7f0020200034, rax)},
    {"mov %ecx,0x4(%rbx)",
     {{rbx, 0x7f0020204000}, {rcx, 0xffffffffdeadbeef}},
     store(4, 0x7f0020204004, 0xdeadbeef)},
    {"movl $0x30,(%rbx)", {{rbx, 0x7f0020204000}}, store(4, 0x7f0020204000, 0x30)},
    {"mov %eax,(%rsp)", {{rsp, 0x7f0020200000}, {rax, 1}}, store(4, 0x7f0020200000, 1)},
    {"mov %edx,-0x8(%rbp)", {{rbp, 0x7f0020200008}, {rdx, 2}}, store(4, 0x7f0020200000, 2)},
    {"mov 0x7f(%rsi),%edi", {{rsi, 0x7f0020200001}}, load(4, 0x7f0020200080, rdi)},
    {"mov -0x80(%rdi),%esi", {{rdi, 0x7f0020200080}}, load(4, 0x7f0020200000, rsi)},
    {"mov %eax,0x12345678(%rcx)", {{rcx, 0x7f0000000000}, {rax, 3}}, store(4, 0x7f0012345678, 3)},
    {"mov -0x1000(%rdx),%ebx", {{rdx, 0x7f0020201000}}, load(4, 0x7f0020200000, rbx)},
    {"mov %r8d,(%r9)", {{r9, 0x7f0020200000}, {r8, 0x55}}, store(4, 0x7f0020200000, 0x55)},
    {"mov (%r12),%r15d", {{r12, 0x7f0020200034}}, load(4, 0x7f0020200034, r15)},
    {"mov %r13d,(%r13)", {{r13, 0x7f0020200000}}, store(4, 0x7f0020200000, 0x20200000)},
    {"mov %esp,0x10(%r14)", {{r14, 0x7f0020200000}, {rsp, 0x7ffc00000004}}, store(4, 0x7f0020200010, 4)},
    {"mov (%rax,%rcx,4),%edx", {{rax, 0x7f0020200000}, {rcx, 13}}, load(4, 0x7f0020200034, rdx)},
    {"mov %r10d,0x1c(%rbx,%rsi,4)", {{rbx, 0x7f0020200000}, {rsi, 1}, {r10, 9}}, store(4, 0x7f0020200020, 9)},
    {"mov (%r11,%r12,4),%eax", {{r11, 0x7f0020200000}, {r12, 7}}, load(4, 0x7f002020001c, rax)},
    {"mov %ecx,-0x4(%rsp,%rax,2)", {{rsp, 0x7f0020200000}, {rax, 4}, {rcx, 6}}, store(4, 0x7f0020200004, 6)},
    {"mov (%rax,%r13,8),%r9d", {{rax, 0x7f0020200000}, {r13, 2}}, load(4, 0x7f0020200010, r9)},
    {"mov %eax,(%rax,%rbx,1)", {{rax, 0x7f0020200000}, {rbx, 0x28}}, store(4, 0x7f0020200028, 0x20200000)},
    {"mov 0x20(,%rcx,4),%eax", {{rcx, 0x1fc0000}}, load(4, 0x7f00020, rax)},
    {"movl $0xffffffff,0x8(%r15)", {{r15, 0x7f0020200000}}, store(4, 0x7f0020200008, 0xffffffff)},
    {"movl $0x1,-0x4(%rbp,%rdx,4)", {{rbp, 0x7f0020200000}, {rdx, 2}}, store(4, 0x7f0020200004, 1)},
    {"movl $0x1,(%r13,%rax,1)", {{r13, 0x7f0020200000}, {rax, 0x40}}, store(4, 0x7f0020200040, 1)},
    {"ds mov (%rbx),%eax", {{rbx, 0x7f0020200034}}, load(4, 0x7f0020200034, rax)},
    {"movb $0x80,(%rbx)", {{rbx, 0x7f0020200000}}, store(1, 0x7f0020200000, 0x80)},
    {"mov %cl,0x4(%rbx)", {{rbx, 0x7f0020200000}, {rcx, 0x1234}}, store(1, 0x7f0020200004, 0x34)},
    {"mov %sil,(%rax)", {{rax, 0x7f0020200000}, {rsi, 0x1234}}, store(1, 0x7f0020200000, 0x34)},
    {"mov (%r8),%r9b", {{r8, 0x7f0020200000}}, load(1, 0x7f0020200000, r9)},
    {"movw $0x1234,(%rbx)", {{rbx, 0x7f0020200000}}, store(2, 0x7f0020200000, 0x1234)},
    {"mov %ax,0x2(%rbx)", {{rbx, 0x7f0020200000}, {rax, 0x12345678}}, store(2, 0x7f0020200002, 0x5678)},
    {"mov (%rbx),%r10w", {{rbx, 0x7f0020200000}}, load(2, 0x7f0020200000, r10)},
    {"mov %rax,(%rbx)",
     {{rbx, 0x7f0020200000}, {rax, 0x0123456789abcdef}},
     store(8, 0x7f0020200000, 0x0123456789abcdef)},
    {"mov (%rsp),%r11", {{rsp, 0x7f0020200000}}, load(8, 0x7f0020200000, r11)},
    {"movq $-0x2,0x8(%rbx)", {{rbx, 0x7f0020200000}}, store(8, 0x7f0020200008, 0xfffffffffffffffe)},
};

TEST(MmioDecoderX86_64, TakesMovesWithTheirAddressRegisterAndLength)
{
    for (const auto& c : taken_cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(decode(registers_with(c.registers), encoding(x86_64_forms, c.form)),
                  Decoded{with_length(c.access, c.form)});
    }
}

TEST(MmioDecoderX86_64, ReadsNoFurtherThanTheInstruction)
{
    // What follows the instruction is another's: the length is the instruction's own.
    std::vector<uint8_t> bytes = encoding(x86_64_forms, "mov %ecx,0x4(%rbx)");
    // Taken before the padding goes in, as bytes.size() is 15 afterwards.
    const unsigned length = static_cast<unsigned>(bytes.size());
    // Fills up to 15 bytes, the longest an x86 instruction can be, with one-byte nops. The
    // three-byte move gets twelve of them.
    bytes.insert(bytes.end(), 15 - bytes.size(), 0x90);
    const X86_64Registers registers = registers_with({{rbx, 0x7f0020204000}, {rcx, 7}});
    EXPECT_EQ(decode(registers, bytes), Decoded{store(4, 0x7f0020204004, 7, length)});
}

TEST(MmioDecoderX86_64, RefusesAnInstructionCutShort)
{
    // This form has a REX prefix, an opcode, a ModRM byte, a one-byte displacement and a four-byte
    // immediate, so the cuts fall before each part and inside the immediate.
    const std::vector<uint8_t> bytes = encoding(x86_64_forms, "movl $0xffffffff,0x8(%r15)");
    const X86_64Registers registers = registers_with({{r15, 0x7f0020200000}});
    // Starts at zero, so an empty span must be refused too, and stops one byte short of the whole
    // instruction.
    for (size_t kept = 0; kept < bytes.size(); ++kept) {
        SCOPED_TRACE(testing::Message() << kept << " bytes");
        EXPECT_EQ(decode(registers, std::span(bytes).first(kept)),
                  Decoded{Refusal{"x86-64 instruction cut short"}});
    }
}

struct RefusedCase {
    std::string_view form;
    std::string_view instruction_class;
};

// A few refusals hang on prefixes. Register number 4 in a byte move means ah without a REX prefix,
// whereas "mov %sil,(%rax)" among the taken cases has one and is accepted. The lock prefix decides
// the class whatever instruction follows it, and so do an fs or gs override and the 32-bit address
// prefix on an otherwise acceptable move.
const RefusedCase refused_cases[] = {
    {"mov 0x10(%rip),%eax", "x86-64 rip-relative address"},
    {"mov %eax,0x10(%rip)", "x86-64 rip-relative address"},
    {"mov %ah,(%rbx)", "x86-64 high-byte register move"},
    {"mov %eax,%ebx", "x86-64 move between registers"},
    {"movzbl (%rbx),%eax", "x86-64 zero/sign-extending move"},
    {"movswl (%rbx),%eax", "x86-64 zero/sign-extending move"},
    {"movslq (%rbx),%rax", "x86-64 zero/sign-extending move"},
    {"movsl", "x86-64 string instruction"},
    {"rep movsl", "x86-64 string instruction"},
    {"stosl", "x86-64 string instruction"},
    {"lodsl", "x86-64 string instruction"},
    {"orl $0x1,(%rbx)", "x86-64 arithmetic instruction"},
    {"addl %eax,(%rbx)", "x86-64 arithmetic instruction"},
    {"cmp (%rbx),%eax", "x86-64 arithmetic instruction"},
    {"andl $0xf,(%rbx)", "x86-64 arithmetic instruction"},
    {"testl $0x1,(%rbx)", "x86-64 arithmetic instruction"},
    {"xchg %eax,(%rbx)", "x86-64 exchange"},
    {"lock incl (%rbx)", "x86-64 locked instruction"},
    {"lock cmpxchg %ecx,(%rbx)", "x86-64 locked instruction"},
    {"movabs 0x20200000,%eax", "x86-64 move with an absolute address"},
    {"movabs %eax,0x20200000", "x86-64 move with an absolute address"},
    {"mov %fs:0x10,%eax", "x86-64 fs- or gs-relative access"},
    {"mov %gs:(%rbx),%eax", "x86-64 fs- or gs-relative access"},
    {"addr32 mov (%ebx),%eax", "x86-64 32-bit address"},
    {"movdqu (%rbx),%xmm0", "x86-64 SIMD move"},
    {"movd %xmm0,(%rbx)", "x86-64 SIMD move"},
    {"vmovdqu (%rbx),%ymm0", "x86-64 VEX or EVEX instruction"},
    {"nop", "unknown x86-64 instruction"},
    {"ret", "unknown x86-64 instruction"},
    {"ud2", "unknown x86-64 instruction"},
};

TEST(MmioDecoderX86_64, RefusesOtherFormsByTheirClass)
{
    // Only rbx is set, because the class must follow from the bytes alone; other address registers
    // stay zero.
    const X86_64Registers registers = registers_with({{rbx, 0x7f0020200000}});
    for (const auto& c : refused_cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(decode(registers, encoding(x86_64_forms, c.form)), Decoded{Refusal{c.instruction_class}});
    }
}

TEST(MmioDecoderX86_64, CompletesALoadIntoTheWholeRegisterAndStepsRip)
{
    for (const std::string_view form : {"mov (%r12),%r15d", "mov (%rax,%r13,8),%r9d"}) {
        SCOPED_TRACE(form);
        // The destinations r15 and r9 start as all ones so that stale upper bits would show: a
        // 32-bit load must clear the upper half of its register. In each round the one that is not
        // the destination must stay all ones.
        X86_64Registers registers = registers_with({{r12, 0x7f0020200034},
                                                    {r13, 2},
                                                    {rax, 0x7f0020200000},
                                                    {r9, 0xffffffffffffffff},
                                                    {r15, 0xffffffffffffffff}});
        // Copied before rip is set; the expected rip is filled in below, once the instruction's
        // length is known.
        X86_64Registers expected = registers;
        registers.rip = 0x401000;
        const std::vector<uint8_t> bytes = encoding(x86_64_forms, form);
        const Decoded decoded = decode(registers, bytes);
        // Stops the test before std::get, which would throw if the decoder had refused the form.
        ASSERT_TRUE(std::holds_alternative<MmioAccess>(decoded));
        const MmioAccess& access = std::get<MmioAccess>(decoded);
        complete(registers, access, 0x80000001);
        // The loaded value has bit 31 set, so this expects 0x0000000080000001 and would catch sign
        // extension as well as leftover bits.
        x86_64_register(expected, access.destination) = 0x80000001;
        expected.rip = 0x401000 + bytes.size();
        // Compares the structures byte for byte, so a change to any register other than the
        // destination and rip fails too.
        EXPECT_EQ(std::memcmp(&registers, &expected, sizeof registers), 0);
    }
}

TEST(MmioDecoderX86_64, CompletesAStoreBySteppingRip)
{
    X86_64Registers registers = registers_with({{rbx, 0x7f0020204000}, {rcx, 7}});
    registers.rip = 0x401000;
    // Copied after rip is set, so the two differ only in the step made on the next line, 0x401000
    // plus the length 3.
    X86_64Registers expected = registers;
    expected.rip = 0x401003;
    // The access is made by hand with length 3. The last argument is the value a load would
    // deliver; for a store it must not reach any register.
    complete(registers, store(4, 0x7f0020204004, 7, 3), 0x12345678);
    EXPECT_EQ(std::memcmp(&registers, &expected, sizeof registers), 0);
}

// The decoder accepts other sizes, but completing them is refused with an exception. An eight-byte
// load and a two-byte store show that this holds for both kinds of access.
TEST(MmioDecoderX86_64, CompletesOnlyWordAccesses)
{
    X86_64Registers registers{};
    EXPECT_THROW(complete(registers, load(8, 0x7f0020200000, rax, 3), 0), std::invalid_argument);
    EXPECT_THROW(complete(registers, store(2, 0x7f0020200000, 0, 4), 0), std::invalid_argument);
}

TEST(MmioDecoderX86_64, EveryAssembledFormIsDecodedByATest)
{
    // Starts empty because the forms named directly in the other tests are in taken_cases as well.
    // A new test with a form of its own has to add it here.
    std::set<std::string_view> tested;
    for (const auto& c : taken_cases) {
        tested.insert(c.form);
    }
    for (const auto& c : refused_cases) {
        tested.insert(c.form);
    }
    // Catches only forms that are assembled but untested. The opposite case, a tested form that
    // was not assembled, fails in encoding when the tables are run.
    expect_every_form_tested(x86_64_forms, tested);
}

}  // namespace
