-- The bench records: one row a session, its identity readings, plan steps,
-- trim backups and restores as columns, and every line of its record file as
-- jsonb. Rows shared between sessions (benches, plans, handsets) are upserted
-- by the uploader in that order.

CREATE TABLE benches (
  name text PRIMARY KEY,
  first_upload timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE plans (
  sha256 text PRIMARY KEY,
  name text NOT NULL,
  file text,
  steps integer
);

CREATE TABLE handsets (
  imei text PRIMARY KEY,
  first_upload timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE sessions (
  id text PRIMARY KEY,
  id_derived boolean NOT NULL,
  bench text NOT NULL REFERENCES benches (name),
  file_name text NOT NULL,
  started timestamptz,
  ended timestamptz,
  cut_off boolean NOT NULL,
  damaged_lines integer NOT NULL,
  version text,
  record_schema integer,
  device text,
  mode text,
  job text,
  operator text,
  end_how text,
  imei text REFERENCES handsets (imei),
  plan_sha256 text REFERENCES plans (sha256),
  plan_name text,
  verdict text,
  status integer,
  first_fail text,
  first_error text,
  uploaded timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX sessions_started ON sessions (started);
CREATE INDEX sessions_bench ON sessions (bench, started);
CREATE INDEX sessions_imei ON sessions (imei, started);
CREATE INDEX sessions_plan ON sessions (plan_name, started);

CREATE TABLE identities (
  session_id text NOT NULL REFERENCES sessions (id),
  seq integer NOT NULL,
  t timestamptz,
  imei text,
  sw_version text,
  product_1 text,
  product_2 text,
  station_info text,
  product_type text,
  trim_form text,
  PRIMARY KEY (session_id, seq)
);
CREATE INDEX identities_imei ON identities (imei);

CREATE TABLE steps (
  session_id text NOT NULL REFERENCES sessions (id),
  seq integer NOT NULL,
  t timestamptz,
  number integer,
  name text,
  kind text,
  verdict text,
  value double precision,
  value_text text,
  unit text,
  low double precision,
  high double precision,
  equals_number double precision,
  equals_text text,
  limits_text text,
  detail text,
  raw text,
  attempt integer,
  ms bigint,
  PRIMARY KEY (session_id, seq)
);
CREATE INDEX steps_name ON steps (name);

CREATE TABLE backups (
  session_id text NOT NULL REFERENCES sessions (id),
  seq integer NOT NULL,
  t timestamptz,
  file text,
  checksum text,
  items integer,
  trim_form text,
  result text,
  PRIMARY KEY (session_id, seq)
);

CREATE TABLE restores (
  session_id text NOT NULL REFERENCES sessions (id),
  seq integer NOT NULL,
  t timestamptz,
  file text,
  checksum text,
  checksum_state text,
  items integer,
  written integer,
  verified integer,
  lossy boolean,
  other_imei boolean,
  PRIMARY KEY (session_id, seq)
);

CREATE TABLE events (
  session_id text NOT NULL REFERENCES sessions (id),
  seq integer NOT NULL,
  t timestamptz,
  kind text,
  body jsonb,
  damaged boolean NOT NULL,
  raw text,
  PRIMARY KEY (session_id, seq)
);
CREATE INDEX events_kind ON events (kind);
