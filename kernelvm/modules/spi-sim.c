// SPDX-License-Identifier: GPL-2.0-or-later
/*
 * spi-sim: the kernel VM's SPI bus 0, a software controller that offers what
 * the Raspberry Pi's spi-bcm2835 does (CPOL, CPHA, CS_HIGH, NO_CS, 3WIRE;
 * 8-bit words; no LSB_FIRST), with one device, 0.0, named so that the
 * kernel's own spidev binds it. The wires end in user space: each transfer
 * is handed to the model that serves /dev/spi-sim (one at a time) and waits
 * for its answer, as long as a transfer on a stuck controller may take.
 */
#include <linux/completion.h>
#include <linux/gpio/machine.h>
#include <linux/jiffies.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/spi/spi.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

#include "spi-sim.h"

/*
 * Room for a model on a loaded machine to answer, yet a stopped one fails
 * the transfer with ETIMEDOUT within the 5 s the VM promises (which gyro_rate's
 * VM test holds it to).
 */
static unsigned int transfer_timeout_ms = 3000;
module_param(transfer_timeout_ms, uint, 0444);
MODULE_PARM_DESC(transfer_timeout_ms, "How long a transfer waits for the model's answer");
/* The Pi's 250 MHz core clock over the smallest divider, 2. */
#define MAX_SPEED_HZ 125000000
#define MODE_BITS (SPI_CPOL | SPI_CPHA | SPI_CS_HIGH | SPI_NO_CS | SPI_3WIRE)

/* dtparam=spi=on puts chip enable 0 on GPIO 8 of the Pi's GPIO controller. */
static bool gpio_cs;
module_param(gpio_cs, bool, 0444);
MODULE_PARM_DESC(gpio_cs, "The SPI core drives line cs_line of cs_chip as chip select 0");
static char *cs_chip;
module_param(cs_chip, charp, 0444);
MODULE_PARM_DESC(cs_chip, "The label of the GPIO chip that carries chip select 0");
static unsigned int cs_line;
module_param(cs_line, uint, 0444);
MODULE_PARM_DESC(cs_line, "Chip select 0's line of cs_chip");

static struct spi_controller *controller;

static bool no_cs = true;
/* A controller without NO_CS, as some SPI hosts' drivers are, from now on. */
static int set_no_cs(const char *value, const struct kernel_param *kp)
{
	int err = param_set_bool(value, kp);

	if (!err && controller)
		WRITE_ONCE(controller->mode_bits, no_cs ? controller->mode_bits | SPI_NO_CS
							: controller->mode_bits & ~SPI_NO_CS);
	return err;
}
static const struct kernel_param_ops no_cs_ops = {
	.set = set_no_cs,
	.get = param_get_bool,
};
module_param_cb(no_cs, &no_cs_ops, &no_cs, 0644);
MODULE_PARM_DESC(no_cs, "The controller offers SPI_NO_CS, as the Pi's does");

static struct {
	struct mutex lock; /* guards what follows */
	wait_queue_head_t requests;
	struct completion answered;
	bool served; /* a model has /dev/spi-sim open */
	/* These two are written with the lock held and read without it too. */
	struct spi_transfer *pending; /* waits for the model's answer */
	bool handed_out; /* the model has read it */
	u32 seq;
	u32 mode;
	int status;
} sim;

static int spi_sim_transfer_one(struct spi_controller *ctlr, struct spi_device *spi,
				struct spi_transfer *xfer)
{
	long left;
	int status;

	mutex_lock(&sim.lock);
	if (!sim.served) {
		mutex_unlock(&sim.lock);
		return -ENOTCONN;
	}
	WRITE_ONCE(sim.pending, xfer);
	WRITE_ONCE(sim.handed_out, false);
	sim.seq++;
	sim.mode = spi->mode;
	reinit_completion(&sim.answered);
	mutex_unlock(&sim.lock);
	wake_up_interruptible(&sim.requests);

	left = wait_for_completion_killable_timeout(&sim.answered,
						    msecs_to_jiffies(transfer_timeout_ms));

	mutex_lock(&sim.lock);
	if (sim.pending == xfer) {
		/* Not answered: nothing may write into xfer any more. */
		WRITE_ONCE(sim.pending, NULL);
		status = left == 0 ? -ETIMEDOUT : -EINTR;
	} else {
		status = sim.status;
	}
	mutex_unlock(&sim.lock);
	return status;
}

/* A hint only, taken without the lock (a wait's condition must not sleep). */
static bool request_waiting(void)
{
	return READ_ONCE(sim.pending) && !READ_ONCE(sim.handed_out);
}

static ssize_t spi_sim_read(struct file *file, char __user *buf, size_t size, loff_t *ppos)
{
	struct spi_sim_request request;
	struct spi_transfer *xfer;
	ssize_t ret;

	for (;;) {
		ret = wait_event_interruptible(sim.requests, request_waiting());
		if (ret)
			return ret;
		mutex_lock(&sim.lock);
		if (sim.pending && !sim.handed_out)
			break;
		mutex_unlock(&sim.lock);
	}
	xfer = sim.pending;
	ret = -EMSGSIZE;
	if (size < sizeof(request) + xfer->len)
		goto out;
	request = (struct spi_sim_request){
		.seq = sim.seq,
		.len = xfer->len,
		.speed_hz = xfer->speed_hz,
		.mode = sim.mode,
	};
	ret = -EFAULT;
	if (copy_to_user(buf, &request, sizeof(request)))
		goto out;
	buf += sizeof(request);
	if (xfer->tx_buf ? copy_to_user(buf, xfer->tx_buf, xfer->len) : clear_user(buf, xfer->len))
		goto out;
	WRITE_ONCE(sim.handed_out, true);
	ret = sizeof(request) + xfer->len;
out:
	mutex_unlock(&sim.lock);
	return ret;
}

static ssize_t spi_sim_write(struct file *file, const char __user *buf, size_t size, loff_t *ppos)
{
	struct spi_sim_reply reply;
	struct spi_transfer *xfer;
	ssize_t ret;

	if (size < sizeof(reply))
		return -EINVAL;
	if (copy_from_user(&reply, buf, sizeof(reply)))
		return -EFAULT;
	mutex_lock(&sim.lock);
	xfer = sim.pending;
	ret = -ESTALE;
	if (!xfer || !sim.handed_out || reply.seq != sim.seq)
		goto out;
	ret = -EINVAL;
	if (size != sizeof(reply) + xfer->len || reply.status > 0 || reply.status < -MAX_ERRNO)
		goto out;
	ret = -EFAULT;
	if (xfer->rx_buf && copy_from_user(xfer->rx_buf, buf + sizeof(reply), xfer->len))
		goto out;
	sim.status = reply.status;
	WRITE_ONCE(sim.pending, NULL);
	complete(&sim.answered);
	ret = size;
out:
	mutex_unlock(&sim.lock);
	return ret;
}

static int spi_sim_open(struct inode *inode, struct file *file)
{
	int ret = 0;

	mutex_lock(&sim.lock);
	if (sim.served)
		ret = -EBUSY;
	else
		sim.served = true;
	mutex_unlock(&sim.lock);
	return ret ? ret : nonseekable_open(inode, file);
}

/* The model is gone: the transfer it owed fails now, and so does every later one. */
static int spi_sim_release(struct inode *inode, struct file *file)
{
	mutex_lock(&sim.lock);
	sim.served = false;
	if (sim.pending) {
		sim.status = -ENOTCONN;
		WRITE_ONCE(sim.pending, NULL);
		complete(&sim.answered);
	}
	mutex_unlock(&sim.lock);
	return 0;
}

static const struct file_operations spi_sim_fops = {
	.owner = THIS_MODULE,
	.open = spi_sim_open,
	.release = spi_sim_release,
	.read = spi_sim_read,
	.write = spi_sim_write,
	.llseek = no_llseek,
};

static struct miscdevice spi_sim_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = SPI_SIM_DEVICE,
	.fops = &spi_sim_fops,
};

/*
 * The SPI core looks its chip selects up under the controller's name; the
 * chip and line are the module's parameters.
 */
static struct gpiod_lookup_table cs_lookup = {
	.dev_id = "spi0",
	.table = {
		GPIO_LOOKUP_IDX(NULL, 0, "cs", 0, GPIO_ACTIVE_LOW),
		{},
	},
};

static struct platform_device *parent;

static int __init spi_sim_init(void)
{
	struct spi_board_info spidev_info = {
		.modalias = "dh2228fv", /* in spidev's own table of devices */
		.max_speed_hz = MAX_SPEED_HZ,
		.bus_num = 0,
		.chip_select = 0,
	};
	int err;

	if (gpio_cs && (!cs_chip || cs_line > U16_MAX))
		return -EINVAL;
	cs_lookup.table[0].key = cs_chip;
	cs_lookup.table[0].chip_hwnum = cs_line;

	mutex_init(&sim.lock);
	init_waitqueue_head(&sim.requests);
	init_completion(&sim.answered);

	parent = platform_device_register_simple("spi-sim", PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(parent))
		return PTR_ERR(parent);
	controller = spi_alloc_master(&parent->dev, 0);
	err = -ENOMEM;
	if (!controller)
		goto parent;
	controller->bus_num = 0;
	controller->num_chipselect = 1;
	controller->mode_bits = no_cs ? MODE_BITS : MODE_BITS & ~SPI_NO_CS;
	controller->bits_per_word_mask = SPI_BPW_MASK(8);
	controller->max_speed_hz = MAX_SPEED_HZ;
	controller->transfer_one = spi_sim_transfer_one;
	controller->use_gpio_descriptors = true;
	if (gpio_cs)
		gpiod_add_lookup_table(&cs_lookup);
	err = spi_register_controller(controller);
	if (err) {
		spi_controller_put(controller);
		goto lookup;
	}
	err = misc_register(&spi_sim_misc);
	if (err)
		goto controller;
	err = -ENODEV;
	if (!spi_new_device(controller, &spidev_info))
		goto misc;
	return 0;

misc:
	misc_deregister(&spi_sim_misc);
controller:
	spi_unregister_controller(controller);
lookup:
	if (gpio_cs)
		gpiod_remove_lookup_table(&cs_lookup);
parent:
	controller = NULL;
	platform_device_unregister(parent);
	return err;
}

static void __exit spi_sim_exit(void)
{
	spi_unregister_controller(controller);
	misc_deregister(&spi_sim_misc);
	if (gpio_cs)
		gpiod_remove_lookup_table(&cs_lookup);
	platform_device_unregister(parent);
}

module_init(spi_sim_init);
module_exit(spi_sim_exit);
MODULE_DESCRIPTION("SPI bus 0 of the kernel VM, answered from user space");
MODULE_LICENSE("GPL");
