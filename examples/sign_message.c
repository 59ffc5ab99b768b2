/* sign_message MESSAGE CONTAINER.p12 PASSWORD OUT.der: signs the file MESSAGE
 * with the key and certificate of a PKCS#12 container, writes the DER CMS
 * signed-data message (which carries MESSAGE) to OUT.der, and verifies it.
 *
 * Verification trusts the certificates of "cacert.pem" in the current
 * directory and the system's default locations; it also checks that the
 * signed content is the message given. */
#include <stdio.h>
#include <stdlib.h>

#include "ek.h"

/* Reads a whole file into a new buffer that the caller frees; null when it
 * cannot, or when the file is larger than one call of the library takes. */
static uint8_t *read_file(const char *path, int32_t *size) {
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return NULL;
    uint8_t *data = NULL;
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        length = ftell(file);
    if (length >= 0 && length < INT32_MAX && fseek(file, 0, SEEK_SET) == 0) {
        data = malloc((size_t)length + 1);
        if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
            free(data);
            data = NULL;
        }
    }
    fclose(file);
    *size = (int32_t)length;
    return data;
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s MESSAGE CONTAINER.p12 PASSWORD OUT.der\n", argv[0]);
        return 2;
    }
    int32_t message_size = 0;
    int32_t container_size = 0;
    uint8_t *message = read_file(argv[1], &message_size);
    uint8_t *container = read_file(argv[2], &container_size);
    if (message == NULL || container == NULL) {
        fprintf(stderr, "sign_message: cannot read the message or the container\n");
        free(message);
        free(container);
        return 1;
    }

    uint8_t *signature = NULL; /* allocated by the library, freed with free() */
    int32_t signature_size = 0;
    int32_t rc = ek_crypt_sign(message, message_size, container, container_size, argv[3],
                               &signature, &signature_size);
    if (rc == EK_OK) {
        FILE *out = fopen(argv[4], "wb");
        if (out == NULL ||
            fwrite(signature, 1, (size_t)signature_size, out) != (size_t)signature_size)
            rc = EK_WRITE_ERROR;
        if (out != NULL && fclose(out) != 0)
            rc = EK_WRITE_ERROR;
    }
    if (rc == EK_OK) {
        rc = ek_crypt_sign_verify(message, message_size, signature, signature_size);
        printf("verified: %s\n", rc == EK_OK ? "yes" : "no");
    }
    if (rc == EK_OK && message_size > 0) {
        /* The same signature must not verify another message. */
        message[0] ^= 1;
        const int32_t forged =
            ek_crypt_sign_verify(message, message_size, signature, signature_size);
        printf("changed message verified: %s\n", forged == EK_OK ? "yes" : "no");
        if (forged == EK_OK)
            rc = EK_SIGN_ERROR;
    }
    free(signature);
    free(container);
    free(message);

    if (rc != EK_OK) {
        fprintf(stderr, "sign_message: %s (%d)\n", ek_status_string(rc), (int)rc);
        return 1;
    }
    return 0;
}
