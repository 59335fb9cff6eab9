// A module of its own, as a plug-in DLL is: the backend must register its window class and
// find its resources in whichever module recorded its handle, not in the executable.
extern "C" __declspec(dllexport) int vastrelTestModuleMarker() { return 1; }
