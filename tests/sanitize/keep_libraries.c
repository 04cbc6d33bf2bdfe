/* Preloaded into every process of the sanitized test run (scripts/test.sh): a library stays
 * mapped until its process ends, so that what it still holds at exit is reported under its own
 * name (which tests/sanitize/lsan.supp may then suppress) rather than under an unknown module
 * that could not be told from ours. Built without the sanitizers: it is also loaded into the
 * processes that are not ours (the shell, Xvfb, xdotool). */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
