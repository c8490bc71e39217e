/* A program with an x86_64 and an arm64 slice, which the architecture tests thin to one. */
int main(void) {
    return 0;
}
