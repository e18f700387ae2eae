// Placeholder translation unit until the data layer's units land.
