// ZorvoToolsSvc: the guest tools service and its command-line modes.

#include "toolssvc/program_entry.h"

int wmain(int, wchar_t**)
{
    return toolssvc::RunProgram();
}
