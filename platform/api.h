#pragma once
// Marks what a shared library of ours exports. The libraries are built with hidden visibility,
// so a class or function that another library or a consumer calls carries VELORA_API:
//   class VELORA_API SQuery { ... };
//   VELORA_API TDateTime Now();
// On ELF the same attribute serves the library that defines a symbol and those that use it.

#define VELORA_API __attribute__((visibility("default")))
