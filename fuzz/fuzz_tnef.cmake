velmora_fuzz(fuzz_tnef fuzz_tnef.cpp SECONDS 60 SEEDS tests/data/tnef LIBS velmora_mime velmora_mapi)
