velmora_fuzz(fuzz_tnef_tolerant fuzz_tnef_tolerant.cpp SECONDS 60 SEEDS tests/data/tnef LIBS velmora_mime)
