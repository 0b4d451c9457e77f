// The floor for one start of greet: a static program that makes only the two
// system calls a greeting needs, write and exit, with no C library and no
// start-up code at all. x86-64 Linux only; bench/run builds it with
//   c++ -O2 -static -nostdlib -no-pie -fno-stack-protector floor.cpp

namespace {

constexpr long sys_write = 1;
constexpr long sys_exit_group = 231;
constexpr char line[] = "Hello friend\n";

} // namespace

extern "C" [[noreturn]] void _start()
{
    long result = 0;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(sys_write), "D"(1), "S"(line), "d"(sizeof line - 1)
                 : "rcx", "r11", "memory");
    asm volatile("syscall"
                 :
                 : "a"(sys_exit_group), "D"(result == sizeof line - 1 ? 0 : 1)
                 : "rcx", "r11", "memory");
    __builtin_unreachable();
}
