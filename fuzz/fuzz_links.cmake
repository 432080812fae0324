velmora_fuzz(fuzz_links fuzz_links.cpp SECONDS 60 SEEDS tests/data/core/links LIBS velmora_core)
