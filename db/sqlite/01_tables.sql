-- Tables of the shipped database, in their column order, as they stand before the
-- program's start-up upgrade (which adds TimeFee, CardType, lssjtemp and a few columns).
-- Money: NUMERIC(19,4) (yuan, four decimals). Date-times: the text "yyyy-MM-dd HH:mm:ss".
-- Flags (bit): SMALLINT 0/1.

-- Accounts and cards ----------------------------------------------------------------------

-- One row per person and account.
CREATE TABLE ryxx (
  ryid INTEGER NOT NULL PRIMARY KEY,  -- account identifier, highest + 1
  rfzt INTEGER DEFAULT 0,             -- card state: 0, 32, 33, 64, 96, 97
  bmmc VARCHAR(20),                   -- department (a name of bmxx, zhu or ban)
  rybh VARCHAR(10),                   -- person number
  ryxm VARCHAR(20),                   -- person name
  rfkh VARCHAR(10),                   -- card number, six digits
  rfye NUMERIC(19,4) DEFAULT 0,       -- cash balance
  Mrfye NUMERIC(19,4) DEFAULT 0,      -- subsidy balance
  yj NUMERIC(19,4) DEFAULT 0,         -- deposit
  blje NUMERIC(19,4) DEFAULT 0,       -- amount kept back on the card
  LimitMoney NUMERIC(19,4) DEFAULT 0, -- daily spending limit
  LimitTime DATETIME,                 -- expiry date of the card
  UserGB VARCHAR(1),                  -- card level "A" to "J"
  password VARCHAR(6),                -- consumption password of the card
  sd1count INTEGER DEFAULT 0,         -- swipe limits of meal periods 1 to 4
  sd2count INTEGER DEFAULT 0,
  sd3count INTEGER DEFAULT 0,
  sd4count INTEGER DEFAULT 0,
  LssjCount INTEGER DEFAULT 0,        -- card transaction counter as last settled
  zhiwu VARCHAR(20),                  -- post
  mz VARCHAR(20),                     -- ethnicity
  jg VARCHAR(20),                     -- native place
  IDCardNo VARCHAR(20),
  Phone VARCHAR(20),
  Note1 VARCHAR(100),
  khrq DATETIME                       -- opening date (cancellation date of cancelled cards)
);

-- Blacklist: card numbers the terminals refuse.
CREATE TABLE hmd (
  rfkh VARCHAR(10),
  ryid INTEGER,
  sj DATETIME
);

-- Terminals that have not yet accepted a loss push / an unlock push of an account.
CREATE TABLE gswcg (
  ryid INTEGER,
  jh VARCHAR(1024)
);

CREATE TABLE jgwcg (
  ryid INTEGER,
  jh VARCHAR(1024)
);

-- Cancelled cards.
CREATE TABLE zx (
  rfkh VARCHAR(10),
  ryxm VARCHAR(20),
  thye REAL,     -- balance refunded
  thyj REAL,     -- deposit refunded
  zxsj DATETIME
);

-- Card replacements.
CREATE TABLE hk (
  ryid INTEGER,
  oldrfkh VARCHAR(10),
  newrfkh VARCHAR(10),
  hkyy VARCHAR(50),       -- "卡损坏" or "卡丢失"
  hksj DATETIME,
  hkje NUMERIC(19,4),     -- balance carried over
  hkjf NUMERIC(19,4)      -- replacement fee
);

-- Records -----------------------------------------------------------------------------------

-- One row per card transaction (ExecCnt is added by the upgrade).
CREATE TABLE lssj (
  ryid INTEGER,           -- 0 when the card was unknown when the row was stored
  rfkh VARCHAR(10),
  xfjh SMALLINT,          -- terminal number, 0 at the workstation
  xfje NUMERIC(19,4),     -- amount: positive for 消费 and 增款, negative for 减款
  rfye NUMERIC(19,4),     -- balance after the transaction
  xfsj DATETIME,
  bs INTEGER,             -- the card's transaction counter
  hjl INTEGER,
  xffs VARCHAR(10),       -- transaction kind
  xfzl VARCHAR(4),        -- "消费", "增款" or "减款"
  sky VARCHAR(10)         -- operator
);

-- Operation log; rows are inserted without a column list.
CREATE TABLE log (
  dn VARCHAR(80),         -- workstation: computer name (IP address)
  sjrq DATETIME,
  nr VARCHAR(200),
  lb VARCHAR(4),          -- "系统", "帐户", "用户", "增款", "减款"
  czy VARCHAR(20)         -- operator
);

-- Operators -----------------------------------------------------------------------------------

CREATE TABLE qx (
  userno INTEGER PRIMARY KEY AUTOINCREMENT,
  username VARCHAR(8),
  password VARCHAR(128),  -- salted PBKDF2 hash, never the password itself
  qx VARCHAR(15),         -- rights, one "1"/"0" per right
  memo VARCHAR(20)        -- operator class
);

-- Settings ------------------------------------------------------------------------------------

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

-- Terminals and their settings ----------------------------------------------------------------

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

CREATE TABLE BtInfo (
  ISbt INTEGER,
  btDate DATETIME,
  Clearbt INTEGER,
  IsLost INTEGER
);

CREATE TABLE BtMoneyInfo (
  GBName VARCHAR(1),
  btMoney NUMERIC(19,4),
  ClearDate DATETIME
);

-- Code tables ---------------------------------------------------------------------------------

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
