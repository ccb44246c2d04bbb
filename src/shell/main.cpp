// Program entry; replaced by the shell's option handling.
int main() { return 2; }
