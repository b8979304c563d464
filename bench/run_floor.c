/* The least a run can cost: open the input named first, read it to its end
   in blocks of 128 bytes, create the output named second and write a
   three-byte answer. The whole-run benchmark measures every program against
   it, so that what remains is the program's own work. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    char block[128];
    if (argc < 3) return 2;
    int input = open(argv[1], O_RDONLY);
    if (input < 0) return 2;
    while (read(input, block, sizeof block) > 0) {
    }
    int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (output < 0 || write(output, "1\r\n", 3) != 3 || close(output) != 0) return 5;
    return 0;
}
