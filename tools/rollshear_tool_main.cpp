// placeholder until written
int main() { return 2; }
