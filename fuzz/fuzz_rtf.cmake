velmora_fuzz(fuzz_rtf fuzz_rtf.cpp SECONDS 60 SEEDS tests/data/mapi/rtf LIBS velmora_mapi)
