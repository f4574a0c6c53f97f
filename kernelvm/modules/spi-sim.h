/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * What /dev/spi-sim carries between the VM's SPI controller (spi-sim.c) and
 * the model that answers for the chip in user space, one transfer at a time.
 * read() gives a request followed by its len tx bytes; write() takes a reply
 * followed by len rx bytes. A reply to a transfer that no longer waits (it
 * timed out, or its caller was killed) is refused with ESTALE.
 */
#ifndef SPI_SIM_H
#define SPI_SIM_H

#include <linux/types.h>

#define SPI_SIM_DEVICE "spi-sim"

struct spi_sim_request {
	__u32 seq;
	__u32 len; /* bytes each way */
	__u32 speed_hz;
	__u32 mode; /* the device's SPI_* mode bits */
};

struct spi_sim_reply {
	__u32 seq; /* the request's */
	__s32 status; /* 0, or the negative errno the transfer fails with */
};

#endif
