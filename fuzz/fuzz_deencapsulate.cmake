velmora_fuzz(fuzz_deencapsulate fuzz_deencapsulate.cpp SECONDS 60
  SEEDS tests/data/outlook/deencapsulate LIBS velmora_outlook)
