// The DLL's entry point, called by the loader itself: the DLL is linked
// without the C runtime's start-up code, since it has nothing to construct
// or destroy and that code's thread-local storage would stop Windows from
// honouring the request below. It only asks not to be called for every
// thread that starts or ends.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
