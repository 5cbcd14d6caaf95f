# One line per fuzz target: mbx_fuzzer(NAME source.cpp RUNS n [MAX_LEN bytes]).

# Video overlay
mbx_fuzzer(overlay_bitmap overlay_bitmap_fuzz.cpp RUNS 200000 MAX_LEN 2048)
mbx_fuzzer(overlay_text overlay_text_fuzz.cpp RUNS 50000 MAX_LEN 2048)
