// kav on the host: wires the Linux platform to the program.
int main() { return 0; }
