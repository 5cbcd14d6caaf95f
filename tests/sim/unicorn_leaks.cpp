// The emulator library keeps a bitmap for each page that holds both
// translated code and data the guest writes (an image whose data starts on
// its last code page), and never frees it: a leak of the library's own, a
// few hundred bytes per such page, that no closing of the engine releases.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:tb_invalidate_phys_page_fast_arm\n";
}
