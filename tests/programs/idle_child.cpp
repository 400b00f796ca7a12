// A process for the dump program to dump: it waits a minute and ends. It
// loads nothing but the system's own core modules, because Wine's minidump
// writer spends seconds on every loaded module.

#include <windows.h>

extern "C" void Entry()
{
    ::Sleep(60000);
    ::ExitProcess(0);
}
