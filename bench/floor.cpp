// The floor for one start of greet: a static program that makes only the two
// system calls a greeting needs, write and exit, with no C library and no
// start-up code at all. For x86-64, i386, aarch64, 32-bit ARM, ppc64le, s390x
// and riscv64 Linux;
// bench/run builds it with
//   c++ -O2 -static -nostdlib -no-pie -fno-stack-protector floor.cpp

namespace {

constexpr char line[] = "Hello friend\n";

// The kernel's write and exit_group, called the way each architecture calls it.
#if defined(__x86_64__)
long write_line()
{
    long result = 1; // write
    asm volatile("syscall"
                 : "+a"(result)
                 : "D"(1), "S"(line), "d"(sizeof line - 1)
                 : "rcx", "r11", "memory");
    return result;
}
[[noreturn]] void exit_group(long status)
{
    asm volatile("syscall" : : "a"(231L), "D"(status) : "rcx", "r11", "memory");
    __builtin_unreachable();
}
#elif defined(__i386__)
long write_line()
{
    long result = 4; // write
    asm volatile("int $0x80" : "+a"(result) : "b"(1), "c"(line), "d"(sizeof line - 1) : "memory");
    return result;
}
[[noreturn]] void exit_group(long status)
{
    asm volatile("int $0x80" : : "a"(252L), "b"(status) : "memory");
    __builtin_unreachable();
}
#elif defined(__aarch64__)
long write_line()
{
    register long x0 asm("x0") = 1;
    register const char* x1 asm("x1") = line;
    register long x2 asm("x2") = sizeof line - 1;
    register long x8 asm("x8") = 64; // write
    asm volatile("svc #0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x8) : "memory");
    return x0;
}
[[noreturn]] void exit_group(long status)
{
    register long x0 asm("x0") = status;
    register long x8 asm("x8") = 94; // exit_group
    asm volatile("svc #0" : : "r"(x0), "r"(x8) : "memory");
    __builtin_unreachable();
}
#elif defined(__arm__)
long write_line()
{
    register long r0 asm("r0") = 1;
    register const char* r1 asm("r1") = line;
    register long r2 asm("r2") = sizeof line - 1;
    register long r7 asm("r7") = 4; // write
    asm volatile("svc #0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");
    return r0;
}
[[noreturn]] void exit_group(long status)
{
    register long r0 asm("r0") = status;
    register long r7 asm("r7") = 248; // exit_group
    asm volatile("svc #0" : : "r"(r0), "r"(r7) : "memory");
    __builtin_unreachable();
}
#elif defined(__powerpc64__)
long write_line()
{
    register long r0 asm("r0") = 4; // write
    register long r3 asm("r3") = 1;
    register const char* r4 asm("r4") = line;
    register long r5 asm("r5") = sizeof line - 1;
    asm volatile("sc"
                 : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                 :
                 : "r6", "r7", "r8", "r9", "r10", "r11", "r12", "cr0", "ctr", "xer", "memory");
    return r3; // a failure sets cr0's summary overflow bit, and r3 to the error's number
}
[[noreturn]] void exit_group(long status)
{
    register long r0 asm("r0") = 234; // exit_group
    register long r3 asm("r3") = status;
    asm volatile("sc" : : "r"(r0), "r"(r3) : "memory");
    __builtin_unreachable();
}
#elif defined(__s390x__)
long write_line()
{
    register long r1 asm("r1") = 4; // write
    register long r2 asm("r2") = 1;
    register const char* r3 asm("r3") = line;
    register long r4 asm("r4") = sizeof line - 1;
    asm volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4) : "memory");
    return r2;
}
[[noreturn]] void exit_group(long status)
{
    register long r1 asm("r1") = 248; // exit_group
    register long r2 asm("r2") = status;
    asm volatile("svc 0" : : "r"(r1), "r"(r2) : "memory");
    __builtin_unreachable();
}
#elif defined(__riscv) && __riscv_xlen == 64
long write_line()
{
    register long a7 asm("a7") = 64; // write
    register long a0 asm("a0") = 1;
    register const char* a1 asm("a1") = line;
    register long a2 asm("a2") = sizeof line - 1;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2) : "memory");
    return a0;
}
[[noreturn]] void exit_group(long status)
{
    register long a7 asm("a7") = 94; // exit_group
    register long a0 asm("a0") = status;
    asm volatile("ecall" : : "r"(a7), "r"(a0) : "memory");
    __builtin_unreachable();
}
#else
#error "no floor for this architecture: bench/run measures without it"
#endif

} // namespace

extern "C" [[noreturn]] void _start()
{
    exit_group(write_line() == sizeof line - 1 ? 0 : 1);
}
