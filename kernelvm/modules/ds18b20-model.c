// SPDX-License-Identifier: GPL-2.0-or-later
/*
 * A DS18B20 thermometer as the far end of a 1-Wire bus master of its own. The
 * master offers the w1 core only a bus reset and single time slots, so the
 * core's own byte, block and ROM-search code and the w1_therm driver drive the
 * chip, which answers slot by slot as its datasheet describes. Tests set it up
 * through the files in /sys/kernel/ds18b20-model:
 *   temp_mC     what the next conversion measures, in 1/1000 degree Celsius
 *   present     1 answers resets, 0 gives no presence pulse (unplugged)
 *   crc_errors  the next N scratchpad reads carry a wrong CRC; -1 every read
 */
#include <linux/kobject.h>
#include <linux/ktime.h>
#include <linux/math.h>
#include <linux/module.h>
#include <linux/spinlock.h>
#include <linux/sysfs.h>
#include <linux/w1.h>

#define DS18B20_FAMILY 0x28
#define DS18B20_SERIAL_BITS 48

static unsigned long long serial;
module_param(serial, ullong, 0444);
MODULE_PARM_DESC(serial, "The 48-bit serial of the ROM code, which names the sensor 28-<serial>");

/* Function command the w1 header does not name. */
#define RECALL_E2 0xB8

/* Scratchpad bytes; the ninth is the CRC of the first eight. */
#define SP_TEMP_LSB 0
#define SP_TEMP_MSB 1
#define SP_TH 2
#define SP_TL 3
#define SP_CONFIG 4
#define SP_DATA_LEN 8
#define SP_LEN 9
/* TH, TL and the configuration: what Write Scratchpad, Copy and Recall move. */
#define SP_USER_LEN 3

#define CONFIG_RESOLUTION_MASK 0x60 /* R1 R0: 9 to 12 bits */
#define CONFIG_RESOLUTION_SHIFT 5
#define CONFIG_FIXED_BITS 0x1F /* read as 1, whatever is written */

#define POWER_ON_TEMP 0x0550 /* +85 degrees, in 1/16 degree */
#define CONVERSION_12BIT_US 700000 /* under w1_therm's 750 ms wait; halves per bit fewer */
#define COPY_US 10000 /* EEPROM write */
#define TEMP_MIN_MC -55000
#define TEMP_MAX_MC 125000

/* Where the chip is in a transaction, between one bus reset and the next. */
enum ds18b20_phase {
	PHASE_IDLE, /* not selected: ignores every slot */
	PHASE_ROM_COMMAND, /* receiving the ROM command */
	PHASE_MATCH, /* comparing the master's 64 bits with its ROM code */
	PHASE_SEARCH, /* per ROM bit: sends it, its complement, reads the direction */
	PHASE_FUNCTION_COMMAND, /* selected, receiving the function command */
	PHASE_SEND, /* sending out[], then going to after */
	PHASE_WRITE, /* receiving TH, TL and the configuration */
	PHASE_BUSY, /* read slots give 0 until busy_until, then 1 */
	PHASE_POWER, /* read slots give 1: powered from VDD, not parasitic */
};

static struct {
	spinlock_t lock;
	/* Settings. */
	int temp_mC;
	bool present;
	int crc_errors;
	/* The chip. */
	u8 rom[8];
	u8 scratchpad[SP_DATA_LEN];
	u8 eeprom[SP_USER_LEN];
	bool alarm;
	bool converting;
	s16 measured; /* in 1/16 degree, stored when the conversion ends */
	ktime_t converted_at;
	ktime_t busy_until; /* of the last command that reports its progress */
	/* The transaction. */
	enum ds18b20_phase phase;
	enum ds18b20_phase after;
	u8 out[SP_LEN];
	unsigned int out_len;
	unsigned int bit; /* slots into the current phase */
	u8 byte; /* bits received of the current byte */
} chip = {
	.lock = __SPIN_LOCK_UNLOCKED(chip.lock),
	.temp_mC = 23125,
	.present = true,
	.eeprom = { 0x4B, 0x46, 0x7F }, /* as shipped: TH 75, TL 70 degrees, 12 bits */
};

/* The Dallas/Maxim CRC-8 (x^8 + x^5 + x^4 + 1, least significant bit first). */
static u8 ds18b20_crc8(const u8 *data, unsigned int len)
{
	u8 crc = 0;

	while (len--) {
		u8 byte = *data++;

		for (int i = 0; i < 8; i++) {
			bool mix = (crc ^ byte) & 1;

			crc >>= 1;
			if (mix)
				crc ^= 0x8C;
			byte >>= 1;
		}
	}
	return crc;
}

static unsigned int ds18b20_resolution_bits(void)
{
	return 9 +
	       ((chip.scratchpad[SP_CONFIG] & CONFIG_RESOLUTION_MASK) >> CONFIG_RESOLUTION_SHIFT);
}

static void ds18b20_set_temperature(s16 sixteenths)
{
	chip.scratchpad[SP_TEMP_LSB] = (u16)sixteenths & 0xFF;
	chip.scratchpad[SP_TEMP_MSB] = (u16)sixteenths >> 8;
}

static void ds18b20_power_on(void)
{
	/* The reserved bytes keep the power-on values the datasheet gives them. */
	static const u8 reserved[] = { 0xFF, 0x0C, 0x10 };

	ds18b20_set_temperature(POWER_ON_TEMP);
	memcpy(&chip.scratchpad[SP_TH], chip.eeprom, SP_USER_LEN);
	memcpy(&chip.scratchpad[SP_CONFIG + 1], reserved, sizeof reserved);
	chip.alarm = false;
	chip.converting = false;
	chip.phase = PHASE_IDLE;
}

/* A conversion takes effect once its time is up, whatever the bus does meanwhile. */
static void ds18b20_settle(ktime_t now)
{
	if (!chip.converting || ktime_before(now, chip.converted_at))
		return;
	chip.converting = false;
	ds18b20_set_temperature(chip.measured);
	/* The alarm compares whole degrees (bits 11 to 4) with TH and TL. */
	chip.alarm = chip.measured >> 4 >= (s8)chip.scratchpad[SP_TH] ||
		     chip.measured >> 4 <= (s8)chip.scratchpad[SP_TL];
}

static void ds18b20_start_conversion(ktime_t now)
{
	unsigned int dropped = 12 - ds18b20_resolution_bits();
	/* The chip keeps 1/16 degree steps, the bits below its resolution cleared. */
	s16 measured = DIV_ROUND_CLOSEST(chip.temp_mC * 16, 1000);

	chip.measured = measured & ~((1 << dropped) - 1);
	chip.converting = true;
	chip.converted_at = ktime_add_us(now, CONVERSION_12BIT_US >> dropped);
	chip.busy_until = chip.converted_at;
	chip.phase = PHASE_BUSY;
}

static void ds18b20_send(const u8 *bytes, unsigned int len, enum ds18b20_phase after)
{
	memcpy(chip.out, bytes, len);
	chip.out_len = len;
	chip.after = after;
	chip.phase = PHASE_SEND;
}

static void ds18b20_rom_command(u8 command)
{
	switch (command) {
	case W1_READ_ROM:
		ds18b20_send(chip.rom, sizeof chip.rom, PHASE_FUNCTION_COMMAND);
		break;
	case W1_MATCH_ROM:
		chip.phase = PHASE_MATCH;
		break;
	case W1_SKIP_ROM:
		chip.phase = PHASE_FUNCTION_COMMAND;
		break;
	case W1_ALARM_SEARCH:
		chip.phase = chip.alarm ? PHASE_SEARCH : PHASE_IDLE;
		break;
	case W1_SEARCH:
		chip.phase = PHASE_SEARCH;
		break;
	default:
		chip.phase = PHASE_IDLE;
	}
}

static void ds18b20_function_command(u8 command, ktime_t now)
{
	u8 bytes[SP_LEN];

	switch (command) {
	case W1_CONVERT_TEMP:
		ds18b20_start_conversion(now);
		break;
	case W1_READ_SCRATCHPAD:
		memcpy(bytes, chip.scratchpad, SP_DATA_LEN);
		bytes[SP_DATA_LEN] = ds18b20_crc8(bytes, SP_DATA_LEN);
		if (chip.crc_errors) {
			bytes[SP_DATA_LEN] ^= 0xFF;
			if (chip.crc_errors > 0)
				chip.crc_errors--;
		}
		ds18b20_send(bytes, SP_LEN, PHASE_IDLE);
		break;
	case W1_WRITE_SCRATCHPAD:
		chip.phase = PHASE_WRITE;
		break;
	case W1_COPY_SCRATCHPAD:
		memcpy(chip.eeprom, &chip.scratchpad[SP_TH], SP_USER_LEN);
		chip.busy_until = ktime_add_us(now, COPY_US);
		chip.phase = PHASE_BUSY;
		break;
	case RECALL_E2:
		memcpy(&chip.scratchpad[SP_TH], chip.eeprom, SP_USER_LEN);
		chip.busy_until = now;
		chip.phase = PHASE_BUSY;
		break;
	case W1_READ_PSUPPLY:
		chip.phase = PHASE_POWER;
		break;
	default:
		chip.phase = PHASE_IDLE;
	}
}

/* Collects a byte, least significant bit first; true once it is whole. */
static bool ds18b20_receive(u8 bit)
{
	chip.byte |= bit << (chip.bit % 8);
	return ++chip.bit % 8 == 0;
}

static void ds18b20_enter(enum ds18b20_phase phase)
{
	chip.phase = phase;
	chip.bit = 0;
	chip.byte = 0;
}

/*
 * One time slot: the master writes bit (1 also opens a read slot) and the line
 * reads low if either side pulls it low.
 */
static u8 ds18b20_touch_bit(void *data, u8 bit)
{
	u8 level = bit;
	ktime_t now = ktime_get();

	spin_lock(&chip.lock);
	ds18b20_settle(now);
	switch (chip.phase) {
	case PHASE_IDLE:
		break;
	case PHASE_ROM_COMMAND:
		if (ds18b20_receive(bit)) {
			ds18b20_rom_command(chip.byte);
			ds18b20_enter(chip.phase);
		}
		break;
	case PHASE_FUNCTION_COMMAND:
		if (ds18b20_receive(bit)) {
			ds18b20_function_command(chip.byte, now);
			ds18b20_enter(chip.phase);
		}
		break;
	case PHASE_MATCH:
		if (bit != ((chip.rom[chip.bit / 8] >> (chip.bit % 8)) & 1))
			ds18b20_enter(PHASE_IDLE);
		else if (++chip.bit == 64)
			ds18b20_enter(PHASE_FUNCTION_COMMAND);
		break;
	case PHASE_SEARCH: {
		u8 rom_bit = (chip.rom[chip.bit / 3 / 8] >> (chip.bit / 3 % 8)) & 1;

		switch (chip.bit % 3) {
		case 0:
			level &= rom_bit;
			break;
		case 1:
			level &= !rom_bit;
			break;
		default:
			/* A chip whose bit is not the direction taken leaves the search. */
			if (bit != rom_bit) {
				ds18b20_enter(PHASE_IDLE);
				goto out;
			}
		}
		/* The search selects no chip: the master starts again with a reset. */
		if (++chip.bit == 64 * 3)
			ds18b20_enter(PHASE_IDLE);
		break;
	}
	case PHASE_SEND:
		level &= (chip.out[chip.bit / 8] >> (chip.bit % 8)) & 1;
		if (++chip.bit == chip.out_len * 8)
			ds18b20_enter(chip.after);
		break;
	case PHASE_WRITE:
		if (ds18b20_receive(bit)) {
			u8 byte = chip.byte;
			unsigned int at = SP_TH + chip.bit / 8 - 1;

			if (at == SP_CONFIG)
				byte = (byte & CONFIG_RESOLUTION_MASK) | CONFIG_FIXED_BITS;
			chip.scratchpad[at] = byte;
			chip.byte = 0;
			if (at == SP_CONFIG)
				ds18b20_enter(PHASE_IDLE);
		}
		break;
	case PHASE_BUSY:
		level &= !ktime_before(now, chip.busy_until);
		break;
	case PHASE_POWER:
		break;
	}
out:
	spin_unlock(&chip.lock);
	return level;
}

/* 0 when the chip answers with a presence pulse, 1 when the bus is silent. */
static u8 ds18b20_reset_bus(void *data)
{
	bool present;

	spin_lock(&chip.lock);
	ds18b20_settle(ktime_get());
	present = chip.present;
	ds18b20_enter(present ? PHASE_ROM_COMMAND : PHASE_IDLE);
	spin_unlock(&chip.lock);
	return !present;
}

static struct w1_bus_master ds18b20_bus_master = {
	.touch_bit = ds18b20_touch_bit,
	.reset_bus = ds18b20_reset_bus,
};

static int ds18b20_store_int(const char *buf, int min, int max, int *setting)
{
	int value;
	int ret = kstrtoint(buf, 10, &value);

	if (ret)
		return ret;
	if (value < min || value > max)
		return -EINVAL;
	spin_lock(&chip.lock);
	*setting = value;
	spin_unlock(&chip.lock);
	return 0;
}

static ssize_t ds18b20_temp_mC_show(struct kobject *kobj, struct kobj_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d\n", READ_ONCE(chip.temp_mC));
}

static ssize_t ds18b20_temp_mC_store(struct kobject *kobj, struct kobj_attribute *attr,
				     const char *buf, size_t count)
{
	int ret = ds18b20_store_int(buf, TEMP_MIN_MC, TEMP_MAX_MC, &chip.temp_mC);

	return ret ? ret : count;
}

static ssize_t ds18b20_present_show(struct kobject *kobj, struct kobj_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d\n", READ_ONCE(chip.present));
}

static ssize_t ds18b20_present_store(struct kobject *kobj, struct kobj_attribute *attr,
				     const char *buf, size_t count)
{
	bool present;
	int ret = kstrtobool(buf, &present);

	if (ret)
		return ret;
	spin_lock(&chip.lock);
	/* Unplugged, the chip loses its power; plugged in again, it starts afresh. */
	if (present && !chip.present)
		ds18b20_power_on();
	chip.present = present;
	chip.phase = PHASE_IDLE;
	spin_unlock(&chip.lock);
	return count;
}

static ssize_t ds18b20_crc_errors_show(struct kobject *kobj, struct kobj_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d\n", READ_ONCE(chip.crc_errors));
}

static ssize_t ds18b20_crc_errors_store(struct kobject *kobj, struct kobj_attribute *attr,
					const char *buf, size_t count)
{
	int ret = ds18b20_store_int(buf, -1, INT_MAX, &chip.crc_errors);

	return ret ? ret : count;
}

static struct kobj_attribute ds18b20_temp_mC_attribute =
	__ATTR(temp_mC, 0644, ds18b20_temp_mC_show, ds18b20_temp_mC_store);
static struct kobj_attribute ds18b20_present_attribute =
	__ATTR(present, 0644, ds18b20_present_show, ds18b20_present_store);
static struct kobj_attribute ds18b20_crc_errors_attribute =
	__ATTR(crc_errors, 0644, ds18b20_crc_errors_show, ds18b20_crc_errors_store);
static struct attribute *ds18b20_settings[] = {
	&ds18b20_temp_mC_attribute.attr,
	&ds18b20_present_attribute.attr,
	&ds18b20_crc_errors_attribute.attr,
	NULL,
};
static const struct attribute_group ds18b20_settings_group = { .attrs = ds18b20_settings };
static struct kobject *ds18b20_settings_dir;

static int __init ds18b20_model_init(void)
{
	u64 rest = serial;
	int ret;

	if (serial >> DS18B20_SERIAL_BITS)
		return -EINVAL;
	chip.rom[0] = DS18B20_FAMILY;
	for (int i = 1; i < 7; i++, rest >>= 8)
		chip.rom[i] = rest & 0xFF;
	chip.rom[7] = ds18b20_crc8(chip.rom, 7);
	ds18b20_power_on();

	ds18b20_settings_dir = kobject_create_and_add("ds18b20-model", kernel_kobj);
	if (!ds18b20_settings_dir)
		return -ENOMEM;
	ret = sysfs_create_group(ds18b20_settings_dir, &ds18b20_settings_group);
	if (ret)
		goto settings;
	ret = w1_add_master_device(&ds18b20_bus_master);
	if (ret)
		goto settings;
	return 0;

settings:
	kobject_put(ds18b20_settings_dir);
	return ret;
}

static void __exit ds18b20_model_exit(void)
{
	w1_remove_master_device(&ds18b20_bus_master);
	kobject_put(ds18b20_settings_dir);
}

module_init(ds18b20_model_init);
module_exit(ds18b20_model_exit);
MODULE_DESCRIPTION("DS18B20 model behind a software 1-Wire bus master");
MODULE_LICENSE("GPL");
