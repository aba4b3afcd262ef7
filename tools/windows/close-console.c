/* close-console DIR COMMAND-LINE [ERRORS]: starts COMMAND-LINE in a console of its own, waits until a
 * temporary file of its output (DIR\.quill_trans.iso.*) appears, then sends the process the event
 * that Windows sends when its console window is closed (CTRL_CLOSE_EVENT, through a thread at
 * kernel32's CtrlRoutine, as the console host does), waits for the process to end and prints its
 * exit status. With ERRORS, the program's standard error goes to that file (standard output stays
 * the console). Used under Wine by scripts/windows-console. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static int temporaryFileIn(const wchar_t* dir)
{
    wchar_t pattern[4096];
    WIN32_FIND_DATAW found;
    HANDLE h;
    swprintf(pattern, 4096, L"%ls\\.quill_trans.iso.*", dir);
    h = FindFirstFileW(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return 1;
}

int wmain(int argc, wchar_t** argv)
{
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process;
    LPTHREAD_START_ROUTINE routine;
    DWORD code = 0;
    int i;
    if (argc != 3 && argc != 4) {
        fwprintf(stderr, L"usage: close-console DIR COMMAND-LINE [ERRORS]\n");
        return 2;
    }
    routine = (LPTHREAD_START_ROUTINE)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
    if (!routine)
        routine = (LPTHREAD_START_ROUTINE)(void*)GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine");
    if (!routine) {
        fwprintf(stderr, L"close-console: no CtrlRoutine\n");
        return 2;
    }
    if (argc == 4) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, NULL);
    }
    if (!CreateProcessW(NULL, argv[2], NULL, NULL, TRUE, CREATE_NEW_CONSOLE, NULL, NULL, &startup, &process)) {
        fwprintf(stderr, L"close-console: cannot start the program (%lu)\n", GetLastError());
        return 2;
    }
    for (i = 0; i < 6000 && !temporaryFileIn(argv[1]); ++i) {
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) break;
    }
    if (!temporaryFileIn(argv[1])) {
        GetExitCodeProcess(process.hProcess, &code);
        fwprintf(stderr, L"close-console: no temporary file appeared (the program's status: %lu)\n", code);
        TerminateProcess(process.hProcess, 1);
        return 2;
    }
    if (!CreateRemoteThread(process.hProcess, NULL, 0, routine, (void*)(ULONG_PTR)CTRL_CLOSE_EVENT, 0, NULL)) {
        fwprintf(stderr, L"close-console: cannot send the event (%lu)\n", GetLastError());
        TerminateProcess(process.hProcess, 1);
        return 2;
    }
    WaitForSingleObject(process.hProcess, 30000);
    GetExitCodeProcess(process.hProcess, &code);
    printf("%lu\n", (unsigned long)code);
    return 0;
}
