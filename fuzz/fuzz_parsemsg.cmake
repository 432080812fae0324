velmora_fuzz(fuzz_parsemsg fuzz_parsemsg.cpp SECONDS 120 SEEDS tests/data/mime LIBS velmora_mime)
