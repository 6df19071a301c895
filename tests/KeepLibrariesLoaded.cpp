// Linked into the test programs, and the program they start, of the sanitizer build only: a
// library a test loads stays loaded until the process ends. Mesa's driver, which Qt's Wayland
// platform loads to set up EGL, keeps a block of its one-time set-up in its own globals and is
// unloaded at exit; LeakSanitizer would then report that block, from a library it can no longer
// name, as a leak. Kept loaded, the block stays reachable, and no suppression is needed that
// could hide a leak of Korvel's own.
extern "C" int dlclose(void* /*handle*/) {
    return 0;
}
