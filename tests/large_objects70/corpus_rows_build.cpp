// The corpus row reader of the value tests, compiled into this program as it is.
#include "tests/values_rows/corpus_rows.cpp"
