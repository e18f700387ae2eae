// Placeholder translation unit until the library's units land.
