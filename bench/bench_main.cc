// The bench target's entry point lives in Google Benchmark's benchmark_main.
