velmora_fuzz(fuzz_mbox fuzz_mbox.cpp SECONDS 60 SEEDS tests/data/storens/mbox LIBS velmora_storens)
