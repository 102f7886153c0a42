-- Tables of the shipped database whose column types are the same on both back ends, in
-- their column order, as they stand before the program's start-up upgrade (which adds
-- TimeFee, CardType and a few columns; lssjtemp is in 03_grey_records.sql). The tables with
-- date-time, floating-point or generated columns are in sqlite/02_tables.sql and
-- postgresql/02_tables.sql.
-- Money: NUMERIC(19,4) (yuan, four decimals). Flags (bit): SMALLINT 0/1.

-- Terminals that have not yet accepted a loss push / an unlock push of an account.
CREATE TABLE gswcg (
  ryid INTEGER,
  jh VARCHAR(1024)
);

CREATE TABLE jgwcg (
  ryid INTEGER,
  jh VARCHAR(1024)
);

-- Exactly one row (the upgrade adds Sector, RnBaud and the receipt and wireless columns).
CREATE TABLE systemset (
  Rport INTEGER,
  SMBaud INTEGER,
  TCPPort INTEGER,
  maxjh INTEGER,
  softpassword VARCHAR(100),   -- the card key, stored encoded
  kxzhyj NUMERIC(19,4),        -- default deposit
  kxzhxe NUMERIC(19,4),        -- default daily limit
  hkje NUMERIC(19,4),          -- default replacement fee
  blje NUMERIC(19,4),          -- default amount kept back
  password VARCHAR(6),         -- default consumption password of new cards
  isbf SMALLINT,
  isxfxe SMALLINT,
  sdcount INTEGER,
  companyname VARCHAR(100),
  companyaddress VARCHAR(100), -- the telephone number
  companyemail VARCHAR(100),   -- the address
  ShowCaption VARCHAR(50),
  PrintCaption VARCHAR(50),
  OneLimitMoney NUMERIC(19,4),
  LastTime INTEGER,
  systempassword VARCHAR(128)  -- never a password in the clear
);

-- Names of custom person columns of ryxx.
CREATE TABLE zdysz (
  name VARCHAR(50)
);

CREATE TABLE jhsz (
  jh VARCHAR(3),          -- "001" to "255"
  NetType VARCHAR(10),    -- "串口通信", "TCP通信", "无线通信"
  NetNo VARCHAR(50),      -- "COMn" or an IP address
  wz VARCHAR(50),         -- location
  lx VARCHAR(10)          -- device type
);

-- Terminal groups; both inserted without a column list.
CREATE TABLE fz (
  zm VARCHAR(20),
  jh VARCHAR(60),
  bz VARCHAR(20)
);

CREATE TABLE fzmx (
  zm VARCHAR(20),
  jh VARCHAR(3)
);

-- Meal periods 1 to 4.
CREATE TABLE ycsd (
  sdid INTEGER,
  sdmc VARCHAR(10),
  kssj VARCHAR(10),       -- "HH:mm:ss"
  jssj VARCHAR(10),
  FirstMoney NUMERIC(19,4),
  NextMoney NUMERIC(19,4),
  limitCount INTEGER
);

CREATE TABLE menu (
  menuNO INTEGER,
  menuNAME VARCHAR(20),
  menuprice NUMERIC(19,4)
);

CREATE TABLE DiscountInfo (
  UserGB VARCHAR(1),
  Discount INTEGER        -- per mille, at most 1000
);

-- Department tree; inserted without a column list.
CREATE TABLE bmxx (
  bmmc VARCHAR(20)
);

CREATE TABLE zhu (
  bmmc VARCHAR(20),
  zhumc VARCHAR(20)
);

CREATE TABLE ban (
  zhumc VARCHAR(20),
  banmc VARCHAR(20)
);

CREATE TABLE zhiwu (
  code INTEGER,
  name VARCHAR(20)
);

CREATE TABLE mz (
  code INTEGER,
  name VARCHAR(20)
);

CREATE TABLE jg (
  code INTEGER,
  name VARCHAR(20)
);

-- Deposit and withdrawal kinds.
CREATE TABLE zjlb (
  code INTEGER,
  name VARCHAR(10),
  lb VARCHAR(4),          -- "增款" or "减款"
  memo INTEGER            -- 3: removed at system initialisation
);
