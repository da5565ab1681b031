#include <cstdio>

int main() {
  std::puts("Kestrin 0.2.1");
  return 0;
}
