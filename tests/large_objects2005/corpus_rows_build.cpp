// The corpus row reader of the value tests, built into this test program as well.
#include "tests/values_rows/corpus_rows.cpp"
