// Stand-in for a second device library that, like the card reader library, exports a function
// named SetCwPass under its own symbol version. It lets the tests prove that a program linked
// with both binds each of its calls to the library it meant, whatever the load order.
extern "C" __attribute__((visibility("default"))) int SetCwPass(int, int, unsigned int,
                                                                unsigned char* data) {
  if (data != nullptr) data[0] = 0xC5;
  return 7;
}
